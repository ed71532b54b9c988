# Tests of the device.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CFITSIO REQUIRED IMPORTED_TARGET cfitsio)
tessaly_add_test(NAME test_alpaca_image SOURCES test_alpaca_image.cpp
    LIBS tessaly_alpaca tessaly_files PkgConfig::CFITSIO)
