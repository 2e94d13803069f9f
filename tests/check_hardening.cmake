# Fails unless PROGRAM carries the hardening its platform's release must have. A Linux program
# (READELF): a static PIE where one is built (type DYN, and its relocations bound at start,
# BIND_NOW), read-only relocations after start (GNU_RELRO), and a stack that is not executable.
# A Windows program (OBJDUMP, NM): address space layout randomisation and data execution
# prevention (DYNAMIC_BASE, NX_COMPAT, and HIGH_ENTROPY_VA for a 64-bit one), and stack
# protection (its failure handler, __stack_chk_fail, which is linked only where code calls it).
# Usage: cmake -DPROGRAM=... (-DREADELF=... [-DPIE=ON] | -DOBJDUMP=... -DNM=... [-DWIDE=ON])
#        -P check_hardening.cmake
cmake_minimum_required(VERSION 3.25)

function(expect what in text)
  string(REGEX MATCH "${what}" found "${text}")
  if(NOT found)
    message(FATAL_ERROR "${PROGRAM}: no ${what} in:\n${text}")
  endif()
  message(STATUS "${PROGRAM}: ${found}")
endfunction()

if(READELF)
  execute_process(COMMAND ${READELF} -W -h -l -d ${PROGRAM} OUTPUT_VARIABLE elf
                  COMMAND_ERROR_IS_FATAL ANY)
  expect("GNU_RELRO" in "${elf}")
  # The stack's segment: its flags must be RW, never RWE.
  expect("GNU_STACK[^\n]* RW  " in "${elf}")
  if(PIE)
    expect("Type: +DYN " in "${elf}")
    expect("\\(FLAGS\\) +BIND_NOW" in "${elf}")
  else()
    expect("Type: +EXEC " in "${elf}")
  endif()
else()
  execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE pe COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "DllCharacteristics[^\n]*(\n\t\t\t\t\t[A-Z_]+)*" flags "${pe}")
  foreach(flag IN ITEMS DYNAMIC_BASE NX_COMPAT)
    expect("\t${flag}" in "${flags}")
  endforeach()
  if(WIDE)
    expect("\tHIGH_ENTROPY_VA" in "${flags}")
  endif()
  # The unstripped program's symbols; a 32-bit one's C names carry a leading underscore.
  execute_process(COMMAND ${NM} ${PROGRAM} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  expect(" [Tt] _?__stack_chk_fail\n" in "${symbols}")
endif()
