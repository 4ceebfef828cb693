#include "app_state.h"

namespace lumetra::app_state {

void open_headless() {}

}  // namespace lumetra::app_state
