# The device: requests to replies, on the capture core. Qt Core, and Qt Gui only for the night
# colours of the setup page (no widget).
add_library(tessaly_alpaca STATIC
    ${CMAKE_CURRENT_LIST_DIR}/CameraDevice.cpp ${CMAKE_CURRENT_LIST_DIR}/CameraDevice.h
    ${CMAKE_CURRENT_LIST_DIR}/Http.h
    ${CMAKE_CURRENT_LIST_DIR}/Image.cpp ${CMAKE_CURRENT_LIST_DIR}/Image.h
    ${CMAKE_CURRENT_LIST_DIR}/Protocol.cpp ${CMAKE_CURRENT_LIST_DIR}/Protocol.h
    ${CMAKE_CURRENT_LIST_DIR}/Router.cpp ${CMAKE_CURRENT_LIST_DIR}/Router.h
    ${CMAKE_CURRENT_LIST_DIR}/SetupPage.cpp
)
tessaly_layer(tessaly_alpaca alpaca)
target_link_libraries(tessaly_alpaca PUBLIC Qt6::Core tessaly_core tessaly_gpib tessaly_camera
    tessaly_capture tessaly_look)
