// The unit that compiles a precompiled header (cmake/ZelPch.cmake); it has no
// code of its own.
