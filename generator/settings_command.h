// `corvane settings`: the settings table as users give it to `corvane build --set`.
#pragma once

// argv holds the arguments after "settings". Returns the exit status.
int SettingsCommand(int argc, char** argv);
