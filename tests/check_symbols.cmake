# Fails unless PROGRAM's symbol table (nm, on the unstripped program) defines every symbol in
# SYMBOLS and none in ABSENT, each a comma-separated list.
# Usage: cmake -DNM=... -DPROGRAM=... -DSYMBOLS=a,b [-DABSENT=c,d] -P check_symbols.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" SYMBOLS "${SYMBOLS}")
string(REPLACE "," ";" ABSENT "${ABSENT}")

execute_process(COMMAND ${NM} ${PROGRAM} OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
foreach(symbol IN LISTS SYMBOLS)
  if(NOT table MATCHES "(^|\n)[0-9a-f]+ [TtWw] ${symbol}(\n|$)")
    message(FATAL_ERROR "${PROGRAM} does not define ${symbol}")
  endif()
  message(STATUS "${PROGRAM} defines ${symbol}")
endforeach()
foreach(symbol IN LISTS ABSENT)
  if(table MATCHES "(^|\n)[0-9a-f]+ [TtWw] ${symbol}(\n|$)")
    message(FATAL_ERROR "${PROGRAM} defines ${symbol}")
  endif()
  message(STATUS "${PROGRAM} does not define ${symbol}")
endforeach()
