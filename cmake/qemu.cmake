# qemu-user's name for a GNU CPU: qemu names a few CPUs its own way. The
# one place that knows them: debian-cross.cmake includes this file, and
# scripts run it to print the name:
#
#   cmake -DCPU=powerpc64le -P cmake/qemu.cmake      # ppc64le
function(record_qemu_cpu cpu result)
  if(cpu MATCHES "^i[3-6]86$")
    set(cpu i386)
  elseif(cpu STREQUAL "powerpc64le")
    set(cpu ppc64le)
  endif()
  set(${result} ${cpu} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT CPU)
    message(FATAL_ERROR "usage: cmake -DCPU=GNU-CPU -P qemu.cmake")
  endif()
  record_qemu_cpu(${CPU} qemu_cpu)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${qemu_cpu})
endif()
