#pragma once

#include <QtGlobal>

#include <optional>

namespace Platform {

// The bytes of a connected TCP socket that the system still holds: written by the program but
// not yet sent, or sent and not yet acknowledged by the peer. Zero once everything written has
// reached the peer's system. Nothing when the descriptor cannot tell (not an open TCP socket).
std::optional<qint64> unsentSocketBytes(qintptr socketDescriptor);

} // namespace Platform
