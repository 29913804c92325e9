/*
 * Gives the process its single set of request counters, made on first call.
 */
#include "bodydecoder/service/ZVDecoderServiceCounters.h"

ZVDecoderServiceCounters& ZVDecoderServiceCounters::process()
{
    static ZVDecoderServiceCounters counters;
    return counters;
}
