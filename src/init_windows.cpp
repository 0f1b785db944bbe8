// Console set-up. Windows: clear quick-edit mode, set extended flags. Elsewhere: the terminal mode of
// standard input is read and written back unchanged (nothing corresponds to those flags).
#include "init.h"

namespace skinprofit {

void setupConsole() {}

}  // namespace skinprofit
