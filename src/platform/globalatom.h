#pragma once

#include <QString>

// A per-user table of names that other programs of the user can look up, standing in for the
// system's global atom table: adding a name gives its 16-bit atom (the same atom for the same
// name, case-insensitively), 0 when the name is refused (empty, longer than 255 characters,
// holding a line break, or the table cannot be written). Atoms are never deleted.
namespace GlobalAtoms {

quint16 globalAddAtom(const QString &name);

// The atom of a name already added, 0 when there is none.
quint16 globalFindAtom(const QString &name);

} // namespace GlobalAtoms
