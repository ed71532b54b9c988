# Tests of the server and the program.
tessaly_add_test(NAME test_alpaca_http_server SOURCES test_http_server.cpp RawHttp.h
    LIBS tessaly_alpaca_server Qt6::Network)
tessaly_add_test(NAME test_alpaca_discovery SOURCES test_discovery.cpp
    LIBS tessaly_alpaca_server Qt6::Network)
tessaly_add_test(NAME test_alpaca_options SOURCES test_alpaca_options.cpp
    LIBS tessaly_alpaca_server)
# The program itself, started as a client's computer would find it.
tessaly_add_test(NAME test_alpaca_program SOURCES test_alpaca_program.cpp RawHttp.h
    LIBS Qt6::Network)
target_compile_definitions(test_alpaca_program PRIVATE TESSALY_ALPACA="$<TARGET_FILE:tessaly-alpaca>")
add_dependencies(test_alpaca_program tessaly-alpaca)
