#pragma once

// Whether the settings file existed before this start.
enum class ChangedDefaultsMode
{
    ExistingSettings = 0,
    FreshSettings = 1
};

// Records that the settings follow the current layout (for fresh settings).
void setCurrentMigrationVersion();
// Gives settings whose default changed between versions the default that fits
// the age of the settings file, unless they are set already.
void handleChangedDefaults(ChangedDefaultsMode mode);
// Brings a settings file of an older layout up to the current one.
void upgrade();
