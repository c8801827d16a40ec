# Makes the zip that Windows users receive: Tovik.exe (signed when a certificate is
# configured), README.txt (the user part of README.md), README.ja.txt (README.ja.md) and
# LICENSE.txt, the texts with Windows line endings.
#   cmake -DSOURCE_DIR=... -DEXE=.../Tovik.exe -DSTAGE=dir -DZIP=file.zip -P package_windows.cmake
foreach(variable SOURCE_DIR EXE STAGE ZIP)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "package_windows.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(COPY_FILE ${EXE} ${STAGE}/Tovik.exe)
execute_process(COMMAND bash ${SOURCE_DIR}/scripts/sign.sh ${STAGE}/Tovik.exe
                COMMAND_ERROR_IS_FATAL ANY)

function(write_windows_text path text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${path} "${text}")
endfunction()

# What a Windows user needs of the README: everything before the Linux part.
file(READ ${SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "\n## On Linux" linux_part)
if(linux_part EQUAL -1)
  message(FATAL_ERROR "README.md has no \"## On Linux\" section to end the user part at")
endif()
string(SUBSTRING "${readme}" 0 ${linux_part} readme)
write_windows_text(${STAGE}/README.txt "${readme}\n")
# Its Japanese, whole: it holds only what a user needs.
file(READ ${SOURCE_DIR}/README.ja.md readme_ja)
write_windows_text(${STAGE}/README.ja.txt "${readme_ja}")
file(READ ${SOURCE_DIR}/LICENSE license)
write_windows_text(${STAGE}/LICENSE.txt "${license}")

get_filename_component(zip_dir ${ZIP} DIRECTORY)
file(MAKE_DIRECTORY ${zip_dir})
file(REMOVE ${ZIP})
# Info-ZIP's zip, without the extra fields (-X) that would carry each file's owner and
# its access and change times; the entries' times are SOURCE_DATE_EPOCH when it is set,
# written in UTC, so that two builds give the same zip.
set(entries Tovik.exe README.txt README.ja.txt LICENSE.txt)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND touch -d @$ENV{SOURCE_DATE_EPOCH} ${entries}
                  WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -q -X -D ${ZIP} ${entries}
  WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Windows package: ${ZIP}")
