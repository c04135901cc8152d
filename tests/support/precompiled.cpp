// The translation unit that makes the tests' precompiled headers (cmake/VelquinPrecompiled.cmake);
// it holds nothing of its own.
