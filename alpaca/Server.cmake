# The HTTP server, discovery and the program.
# libmicrohttpd does the HTTP on threads of its own, with its limits against hostile clients;
# Qt Network only the discovery's UDP socket.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)

add_library(tessaly_alpaca_server STATIC
    Discovery.cpp Discovery.h
    Http.h
    HttpServer.cpp HttpServer.h
    Options.cpp Options.h
)
tessaly_layer(tessaly_alpaca_server alpaca)
target_link_libraries(tessaly_alpaca_server PUBLIC tessaly_core Qt6::Core Qt6::Network
    PRIVATE PkgConfig::MICROHTTPD)

add_executable(tessaly-alpaca main.cpp)
target_link_libraries(tessaly-alpaca PRIVATE tessaly_alpaca tessaly_alpaca_server)
