#pragma once
// The data of the three parameter reports of the PBX parameter window: the extension
// parameters (the extension grid's rows), the prefix groups and the CO lines. The CO
// report is filled field by field: for line c (1..16) the fields "memo" + ((c - 1) * 12 +
// 74 + k) for k = 0..10 receive, in this order, the carrier's name, the access digit, the
// strip flag, in service, recording ("是" or "否"), "群组" + group, the IP prefix, the four
// dedicated extensions joined by ";", the duty mode, the eight ring extensions joined by
// ";" and the queued ringing; "memo19" receives the two computer-duty attendants.
#include <string>

#include "core/DateTime.h"
#include "core/Report.h"
#include "core/Result.h"
#include "core/UnitMyAccess.h"

namespace halvern {

// Every report has its title in "memo1" and the time of printing in "printtime". A read
// that failed gives its failure, never an empty report.
Result<ReportData> ExtParamsReport(TMyAccess& db, DateTime now);
Result<ReportData> PrefixParamsReport(TMyAccess& db, DateTime now);
Result<ReportData> CoParamsReport(TMyAccess& db, DateTime now);
// The field of line 1..16 and value k 0..10 of the CO report ("memo74" for line 1, k 0).
std::string CoReportField(int line, int k);

}  // namespace halvern
