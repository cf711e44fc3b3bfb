# The straightforward per-sample engine that the accuracy tests and the benchmark measure the fast
# engine against. Included from tests/engine and from bench, whichever comes first defines it.
include_guard(GLOBAL)

add_library(varnelo_reference_engine STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ReferenceEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReferenceEngine.h)
target_include_directories(varnelo_reference_engine PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(varnelo_reference_engine PUBLIC varnelo_engine)
varnelo_warnings(varnelo_reference_engine)
