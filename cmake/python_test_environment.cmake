# The environment a Python test of the built library needs: the library's
# path and, under AddressSanitizer, the sanitizer runtime loaded first
# (libstdc++ too, so that the runtime finds the C++ exception functions it
# wraps). Python tests are not run under ThreadSanitizer, which cannot be
# preloaded into an uninstrumented interpreter.
function(velmora_python_test_environment out_var)
  set(env VELMORA_SDK_LIBRARY=$<TARGET_FILE:velmora_sdk>)
  if(VELMORA_SANITIZE MATCHES "address")
    set(asan_name libasan.so)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      set(asan_name libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
    endif()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${asan_name} OUTPUT_VARIABLE asan_runtime
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so OUTPUT_VARIABLE cxx_runtime
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND env "LD_PRELOAD=${asan_runtime}:${cxx_runtime}" ASAN_OPTIONS=detect_leaks=0)
  endif()
  set(${out_var} "${env}" PARENT_SCOPE)
endfunction()
