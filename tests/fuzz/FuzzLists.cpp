// The two readings of an engine packet side by side: the fast one (the envelope read by simdjson,
// a live list or history page split into its elements' texts, each element read in one pass)
// and the complete one (QJsonDocument, then the records read from the tree). Both must accept and
// refuse the same frames, give the same packet fields, and leave a board's lists holding records
// that agree value for value, their raw text and their client key included.
//
// The complete reading is reached through the same packet reader, handed the text behind a UTF-8
// byte-order mark: the fast reader leaves any text that holds a mark to QJsonDocument, and the
// JSON reader passes over a mark in front of the text.
//
// Input: lines, each one packet's JSON text, delivered in order to two boards: one reading the
// frames as a connection does, one reading them whole. An information reply (t 1) sets the
// engine's start time and local addresses, which the records and their client keys depend on.

#include "FuzzSupport.h"

#include "../engine/model/RecordCompare.h"
#include "engine/processer/ZVDataProcesser.h"
#include "link/client/YKComPacket.h"

#include <cstdint>
#include <cstdio>

namespace {

void checkSamePackets(const YKComPacket& fast, const YKComPacket& tree)
{
    zdfuzz::check(fast.cmd() == tree.cmd(), "the readings give different commands");
    zdfuzz::check(fast.id_() == tree.id_(), "the readings give different identifiers");
    zdfuzz::check(fast.code() == tree.code(), "the readings give different codes");
    zdfuzz::check(fast.message() == tree.message(), "the readings give different messages");
    zdfuzz::check(fast.data() == tree.data(), "the readings give different data");
}

void checkSameRecords(const QList<ZVTunnelInfoPtr>& fast, const QList<ZVTunnelInfoPtr>& tree)
{
    zdfuzz::check(fast.size() == tree.size(), "the readings give lists of different lengths");
    for (qsizetype i = 0; i < fast.size(); ++i) {
        const ZVTunnelInfo& a = *fast.at(i);
        const ZVTunnelInfo& b = *tree.at(i);
        const QByteArray difference = zd::test::tunnelDifference(a, b);
        if (!difference.isEmpty())
            std::fprintf(stderr, "record %lld: %s\n", static_cast<long long>(i), difference.constData());
        zdfuzz::check(difference.isEmpty(), "the readings give records that differ");
        zdfuzz::check(a.rawData() == b.rawData(), "the readings give records of different raw text");
        zdfuzz::check(a.filterKey() == b.filterKey(), "the readings file a record under different clients");
        zdfuzz::check(a.isMocked() == b.isMocked(), "the readings disagree on a mocked record");
        zdfuzz::check(a.hasNonMockRewriteHits() == b.hasNonMockRewriteHits(),
                      "the readings disagree on a rewritten record");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zdfuzz::ensureApplication();
    const ZVDataProcesserPtr fastBoard = ZVDataProcesser::create();
    const ZVDataProcesserPtr treeBoard = ZVDataProcesser::create();
    for (const QByteArrayView line : zdfuzz::linesOf(zdfuzz::viewOf(data, size))) {
        const std::optional<YKComPacket> fast = YKComPacket::initWithData(zdfuzz::frameOf(line));
        const std::optional<YKComPacket> tree =
            YKComPacket::initWithData(zdfuzz::frameOf(QByteArray("\xEF\xBB\xBF").append(line)));
        zdfuzz::check(fast.has_value() == tree.has_value(), "one reading accepts what the other refuses");
        if (!fast)
            continue;
        zdfuzz::check(!tree->dataJson(), "the complete reading read the text fast");
        checkSamePackets(*fast, *tree);
        fastBoard->transportDidReceivePacket(*fast);
        treeBoard->transportDidReceivePacket(*tree);
        zdfuzz::drainEvents();
        checkSameRecords(fastBoard->currentTunnelInfos(), treeBoard->currentTunnelInfos());
        checkSameRecords(fastBoard->recentTunnelInfos(), treeBoard->recentTunnelInfos());
        zdfuzz::check(fastBoard->currentListTruncationMessage() == treeBoard->currentListTruncationMessage(),
                      "the readings give different truncation notices");
    }
    zdfuzz::drainEvents();
    return 0;
}
