# The delay proxy (DelayProxy.h): a slow link on the loopback address for the tests and
# the benchmark, which includes this file too, so that it builds without the tests.
include_guard(GLOBAL)
find_package(Threads REQUIRED)
add_library(cadastro_delay_proxy STATIC ${CMAKE_CURRENT_LIST_DIR}/DelayProxy.h
                                        ${CMAKE_CURRENT_LIST_DIR}/DelayProxy.cpp)
target_include_directories(cadastro_delay_proxy PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(cadastro_delay_proxy PRIVATE Threads::Threads)
cadastro_warnings(cadastro_delay_proxy)
set_target_properties(cadastro_delay_proxy PROPERTIES AUTOMOC OFF)
