// The plugin's registration function (defined with the component in logexport.cpp),
// under the name a program's generated plugin loader includes.
#pragma once

#include "corvane/plugin/servicehandler/logexport/logexport/logexport.h"
