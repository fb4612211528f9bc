// `corvane settings`: the settings table as users give it to `corvane build --set`,
// with the values each setting takes.
#pragma once

#include <string>

#include "resources/tables.h"

// argv holds the arguments after "settings". Returns the exit status.
int SettingsCommand(int argc, char** argv);

// The range of a number setting; nullptr for the other settings.
const SettingRange* NumberRange(int id);
// The values a setting takes, in words, as the errors of a build give them.
std::string AcceptedValues(const SettingDefinition& setting);
