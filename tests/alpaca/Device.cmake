# Tests of the device.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CFITSIO REQUIRED IMPORTED_TARGET cfitsio)
tessaly_add_test(NAME test_alpaca_protocol SOURCES test_alpaca_protocol.cpp LIBS tessaly_alpaca)
tessaly_add_test(NAME test_alpaca_image SOURCES test_alpaca_image.cpp
    LIBS tessaly_alpaca tessaly_files PkgConfig::CFITSIO)
# Run far from UTC, so that a start time left in local time cannot pass for UTC.
tessaly_add_test(NAME test_alpaca_device SOURCES test_alpaca_device.cpp LIBS tessaly_alpaca)
set_property(TEST test_alpaca_device APPEND PROPERTY ENVIRONMENT TZ=Pacific/Chatham)
