#pragma once

#include <QString>

// Tells other software (the fax printer driver's side) where the program file is: the user's
// settings store (the registry on Windows, ~/.config on Linux) gets the value "Executable File"
// under Velquin\Application\Postconverter. Errors are ignored: start-up goes on without it.
void WriteRegistryEntry(const QString &programFile);
