// The profit report workbook.
#pragma once

namespace skinprofit {

// Writes one workbook row per record of assetTable. ("export" itself is a C++ keyword.)
void exportReport();

}  // namespace skinprofit
