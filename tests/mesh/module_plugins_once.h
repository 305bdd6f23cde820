// The module's plug-ins, registered once for the whole test program however many tests need them.
#pragma once

#include <mutex>

#include "mesh/module_plugins.h"

inline void RegisterPluginsOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { RegisterModulePlugins(); });
}
