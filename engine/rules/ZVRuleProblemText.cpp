/*
 * Turns a builder's refusal into a localized message for the add sheets. A localized format is
 * picked for each problem, and the field's label and the longest field length are filled into it.
 */
#include "engine/rules/ZVRuleProblemText.h"

#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"

namespace {

QString problemFormat(ZVRuleProblem problem)
{
    // There is no default case, so each enum value needs its own case here. None falls through to
    // the empty format at the end.
    switch (problem) {
    case ZVRuleProblem::None:
        break;
    case ZVRuleProblem::Empty:
        return ZVLocalization::text("board.is_empty", "%@ is empty.");
    case ZVRuleProblem::LineBreak:
        return ZVLocalization::text("board.must_stay_on_one_line", "%@ must stay on one line.");
    case ZVRuleProblem::NotOneField:
        return ZVLocalization::text("board.cannot_hold_blanks", "%@ cannot hold blanks.");
    case ZVRuleProblem::Quote:
        return ZVLocalization::text("board.cannot_hold_a_double_quote", "%@ cannot hold a double quote.");
    case ZVRuleProblem::Comment:
        return ZVLocalization::text("board.in_no_word_may_begin_with_the_engine_reads_it",
                                    "In %@, no word may begin with \"//\": the engine reads it as a comment.");
    case ZVRuleProblem::Spacing:
        return ZVLocalization::text("board.in_use_single_spaces_between_words_and_no_tabs",
                                    "In %@, use single spaces between words and no tabs.");
    case ZVRuleProblem::DirectionWord:
        return ZVLocalization::text("board.cannot_be_http_request_or_http_response",
                                    "%@ cannot be http-request or http-response.");
    case ZVRuleProblem::InvalidRegex:
        return ZVLocalization::text("board.is_not_a_valid_regular_expression", "%@ is not a valid regular expression.");
    case ZVRuleProblem::TooLong:
        // The only format with a second, positional argument: for TooLong, the label is filled in
        // first and kLongestText second.
        return ZVLocalization::text("board.is_longer_than_characters", "%1$@ is longer than %2$ld characters.");
    case ZVRuleProblem::Status:
        return ZVLocalization::text("board.must_be_a_whole_number_from_100_to_599",
                                    "%@ must be a whole number from 100 to 599.");
    case ZVRuleProblem::Headers:
        return ZVLocalization::text("board.must_be_name_value_pieces_separated_by",
                                    "%@ must be \"Name: value\" pieces separated by |.");
    case ZVRuleProblem::Choice:
        return ZVLocalization::text("board.is_not_one_of_the_choices", "%@ is not one of the choices.");
    }
    return QString();
}

} // namespace

QString ZVRuleProblemText(ZVRuleProblem problem, const QString& fieldLabel)
{
    // "URL regex: " becomes "URL regex", so the label reads naturally inside the sentence.
    QString label = fieldLabel.trimmed();
    if (label.endsWith(u':'))
        label.chop(1);
    // The limit is passed for every problem. Only the TooLong format has a place for it; the other
    // formats have no placeholder for it.
    return ZVFormat::format(problemFormat(problem), {label, qint64(ZVRuleLine::kLongestText)});
}
