// The ImportFiles of this platform.
#pragma once

#include "import_run.h"

namespace gazconv::import {

ImportFiles& import_platform_files();

}  // namespace gazconv::import
