#pragma once
// The GTK application behind the library entry: the framework that app::run drives.
#include "app.h"

namespace lumetra::platform::gtk {

app::Framework make_framework(int argc, char** argv, const void* dispatcher);

}  // namespace lumetra::platform::gtk
