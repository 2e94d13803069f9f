# Whether this machine's kernel runs 32-bit x86 code, which Wine's wow64 mode needs to run a
# 32-bit .exe. Some kernels are built or booted without it; no test can create it, so where it
# is missing the tests that run the 32-bit program are skipped instead.
# Sets the cache variable RURAROVE_RUNS_X86_32 once; a configure may set it OFF beforehand to
# take the path of a machine without it.
function(rurarove_probe_x86_32)
  if(DEFINED CACHE{RURAROVE_RUNS_X86_32})
    return()
  endif()
  # A program that exits with 42 through the 32-bit system call gate: only a kernel that runs
  # 32-bit code gives that status ("Exec format error" elsewhere).
  set(work ${CMAKE_BINARY_DIR}/x86-32-probe)
  file(MAKE_DIRECTORY ${work})
  file(WRITE ${work}/probe.s ".globl _start\n_start:\n  movl $1, %eax\n  movl $42, %ebx\n  int $0x80\n")
  execute_process(COMMAND as --32 -o probe.o probe.s WORKING_DIRECTORY ${work}
                  RESULT_VARIABLE assembled ERROR_VARIABLE said)
  if(assembled EQUAL 0)
    execute_process(COMMAND ld -m elf_i386 -o probe probe.o WORKING_DIRECTORY ${work}
                    RESULT_VARIABLE linked ERROR_VARIABLE said)
  endif()
  if(NOT assembled EQUAL 0 OR NOT linked EQUAL 0)
    message(FATAL_ERROR "could not build the 32-bit x86 probe with binutils' as and ld: ${said}")
  endif()
  execute_process(COMMAND ${work}/probe RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  set(runs OFF)
  if(status EQUAL 42)
    set(runs ON)
  endif()
  file(REMOVE_RECURSE ${work})
  set(RURAROVE_RUNS_X86_32 ${runs} CACHE BOOL "This machine's kernel runs 32-bit x86 code")
endfunction()
