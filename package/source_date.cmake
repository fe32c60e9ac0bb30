# Run at every build (cmake -P): dates the manual pages and the changelog's
# newest entry with the last commit's time, so that two builds of one commit
# give the same bytes wherever and whenever they run. SOURCE_DATE_EPOCH, when
# set, wins over the commit (as for any reproducible build); a tree without
# git takes the newest changelog entry's date, as Debian's own builds do.
#   -DSOURCE=<source tree> -DOUT=<folder> -DVERSION=<x.y> -DGZIP=<gzip> -DPAGES=<a.1;b.1>
file(READ "${SOURCE}/debian/changelog" changelog)
if(NOT changelog MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\)")
  message(FATAL_ERROR "debian/changelog: the first line is not a changelog entry's")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "debian/changelog: the newest entry is ${CMAKE_MATCH_1}, the project ${VERSION}")
endif()
# The newest entry's trailer, " -- NAME <MAIL>  DATE": where its date starts and ends.
string(FIND "${changelog}" "\n -- " trailer)
math(EXPR trailer "${trailer} + 1")
string(SUBSTRING "${changelog}" ${trailer} -1 rest)
string(FIND "${rest}" ">  " at)
string(FIND "${rest}" "\n" end_of_line)
if(trailer EQUAL 0 OR at EQUAL -1 OR end_of_line LESS at)
  message(FATAL_ERROR "debian/changelog: the newest entry's trailer has no \">  DATE\"")
endif()
math(EXPR date_at "${trailer} + ${at} + 3")
math(EXPR date_end "${trailer} + ${end_of_line}")
math(EXPR date_length "${date_end} - ${date_at}")
string(SUBSTRING "${changelog}" ${date_at} ${date_length} changelog_date)

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${SOURCE}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR epoch STREQUAL "")
    execute_process(COMMAND date -u -d "${changelog_date}" +%s
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${epoch}")
endif()

# Writes `text` to `name` in OUT, and its gzip -9 -n beside it, only when the
# text changed, so a build that changes nothing touches nothing.
function(write_gzipped name text)
  set(plain "${OUT}/${name}")
  if(EXISTS "${plain}" AND EXISTS "${plain}.gz")
    file(READ "${plain}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${plain}" "${text}")
  # -n: no name or time stamp inside the archive.
  execute_process(COMMAND "${GZIP}" -9 -n -c "${plain}" OUTPUT_FILE "${plain}.gz" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set(ENV{SOURCE_DATE_EPOCH} "${epoch}")  # string(TIMESTAMP) then gives this time
string(TIMESTAMP day "%Y-%m-%d" UTC)
string(TIMESTAMP rfc2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${OUT}/source_date_epoch.new" "${epoch}")
file(COPY_FILE "${OUT}/source_date_epoch.new" "${OUT}/source_date_epoch" ONLY_IF_DIFFERENT)

foreach(page IN LISTS PAGES)
  file(READ "${SOURCE}/man/${page}" text)
  # .TH NAME SECTION DATE "PROGRAM VERSION" MANUAL
  if(NOT text MATCHES "^\\.TH [^ ]+ [0-9] [0-9-]+ \"[a-z]+ [^\"]*\"")
    message(FATAL_ERROR "man/${page}: the first line is not .TH NAME SECTION DATE \"PROGRAM VERSION\"")
  endif()
  string(REGEX REPLACE "^(\\.TH [^ ]+ [0-9]) [0-9-]+ \"([a-z]+) [^\"]*\"" "\\1 ${day} \"\\2 ${VERSION}\""
         text "${text}")
  write_gzipped(${page} "${text}")
endforeach()

string(SUBSTRING "${changelog}" 0 ${date_at} head)
string(SUBSTRING "${changelog}" ${date_end} -1 tail)
write_gzipped(changelog "${head}${rfc2822}${tail}")
