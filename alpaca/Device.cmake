# The device: requests to replies, on the capture core.
add_library(tessaly_alpaca STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Http.h
    ${CMAKE_CURRENT_LIST_DIR}/Image.cpp ${CMAKE_CURRENT_LIST_DIR}/Image.h
    ${CMAKE_CURRENT_LIST_DIR}/Protocol.cpp ${CMAKE_CURRENT_LIST_DIR}/Protocol.h
)
tessaly_layer(tessaly_alpaca alpaca)
target_link_libraries(tessaly_alpaca PUBLIC Qt6::Core tessaly_core)
