# Tests of the server and the program.
tessaly_add_test(NAME test_alpaca_http_server SOURCES test_http_server.cpp RawHttp.h
    LIBS tessaly_alpaca_server Qt6::Network)
tessaly_add_test(NAME test_alpaca_discovery SOURCES test_discovery.cpp
    LIBS tessaly_alpaca_server Qt6::Network)
tessaly_add_test(NAME test_alpaca_options SOURCES test_alpaca_options.cpp
    LIBS tessaly_alpaca_server)
