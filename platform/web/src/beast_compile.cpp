// The one translation unit that compiles Asio, its TLS glue and Beast for the
// whole program (they are built with separate compilation, see CMakeLists.txt).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
