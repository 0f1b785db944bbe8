// Reading config.txt into the three settings.
#pragma once

namespace skinprofit {

// Reads the configuration from the working directory and sets exchangeRate, interval and
// httpProxy. On failure logs and prints the error and throws ImmediateExit{1}.
void readConfig();

}  // namespace skinprofit
