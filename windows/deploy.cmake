# Lays out what a Windows user unzips and runs, in STAGE: the program and its help file, the
# DLLs it loads (found by following the import tables from the program and the plugins),
# the Qt plugins it loads at run time, Qt's Japanese texts, a Japanese face and a qt.conf that
# points Qt at this folder. The binaries there are stripped; their debugging information goes
# to DEBUG_STAGE.
#   cmake -DEXE=... -DHELP=... -DQT_PREFIX=... -DOBJDUMP=... -DOBJCOPY=... -DSTRIP=...
#         -DSEARCH="dir;dir" -DTRANSLATIONS=dir -DLICENSE=... [-DFONT=... -DFONT_LICENSE=...]
#         -DSTAGE=... -DDEBUG_STAGE=...
#         -P deploy.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var EXE HELP QT_PREFIX OBJDUMP OBJCOPY STRIP SEARCH STAGE DEBUG_STAGE LICENSE)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "deploy.cmake: ${var} is not set")
    endif()
endforeach()

# The plugins the program loads: the Windows platform and its native style.
set(plugins platforms/qwindows.dll styles/qwindowsvistastyle.dll)

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(COPY ${EXE} ${HELP} DESTINATION ${STAGE})
file(COPY_FILE ${LICENSE} ${STAGE}/LICENSE.txt)
file(WRITE ${STAGE}/qt.conf "[Paths]\nPrefix=.\nPlugins=plugins\nTranslations=translations\n")
set(queue ${EXE})
foreach(plugin IN LISTS plugins)
    get_filename_component(folder ${plugin} DIRECTORY)
    file(COPY ${QT_PREFIX}/plugins/${plugin} DESTINATION ${STAGE}/plugins/${folder})
    list(APPEND queue ${QT_PREFIX}/plugins/${plugin})
endforeach()
if(TRANSLATIONS AND EXISTS ${TRANSLATIONS}/qtbase_ja.qm)
    file(COPY ${TRANSLATIONS}/qtbase_ja.qm DESTINATION ${STAGE}/translations)
endif()
# The Japanese gothic face for a Windows without Japanese fonts, its licence beside it.
if(FONT)
    file(COPY ${FONT} DESTINATION ${STAGE}/fonts)
    file(COPY_FILE ${FONT_LICENSE} ${STAGE}/fonts/IPA_Font_License.txt)
endif()

# What a module imports is either ours to ship (found in SEARCH) or part of Windows.
set(shipped "")
while(queue)
    list(POP_FRONT queue module)
    execute_process(COMMAND ${OBJDUMP} -p ${module} OUTPUT_VARIABLE dump
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cannot read the imports of ${module}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
    foreach(line IN LISTS imports)
        string(REGEX REPLACE "DLL Name: " "" dll "${line}")
        string(TOLOWER ${dll} key)
        if(key IN_LIST shipped)
            continue()
        endif()
        foreach(dir IN LISTS SEARCH)
            if(EXISTS ${dir}/${dll})
                file(COPY ${dir}/${dll} DESTINATION ${STAGE})
                list(APPEND shipped ${key})
                list(APPEND queue ${dir}/${dll})
                break()
            endif()
        endforeach()
    endforeach()
endwhile()
list(SORT shipped)
message(STATUS "shipped: ${shipped}")
# Stripped, as the Debian build ships its binaries: the debugging information and symbols
# of each binary go to DEBUG_STAGE as NAME.debug, in the same folder as in STAGE, and the
# binary keeps a debug link to it. Unzipped over the program's folder, the debug zip puts
# each one beside its binary, where gdb looks.
file(REMOVE_RECURSE ${DEBUG_STAGE})
file(GLOB_RECURSE binaries RELATIVE ${STAGE} ${STAGE}/*.dll ${STAGE}/*.exe)
foreach(binary IN LISTS binaries)
    set(debug ${DEBUG_STAGE}/${binary}.debug)
    get_filename_component(folder ${debug} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    foreach(step "${OBJCOPY};--only-keep-debug;${STAGE}/${binary};${debug}"
                 "${STRIP};--strip-all;${STAGE}/${binary}"
                 "${OBJCOPY};--add-gnu-debuglink=${debug};${STAGE}/${binary}")
        execute_process(COMMAND ${step} RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "cannot strip ${binary}: ${step}")
        endif()
    endforeach()
endforeach()

# The uninstaller removes exactly what was installed: these files, the debug files a user
# may have unzipped over them, then their folders where they are empty; the files in a macro
# of their own, so that it can tell whether one stayed before it goes on.
file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
file(GLOB_RECURSE debug_files RELATIVE ${DEBUG_STAGE} ${DEBUG_STAGE}/*)
list(APPEND files ${debug_files})
list(SORT files)
set(deletes "")
set(folders "")
foreach(f IN LISTS files)
    string(REPLACE "/" "\\" win ${f})
    string(APPEND deletes "  Delete \"$INSTDIR\\${win}\"\n")
    get_filename_component(dir ${f} DIRECTORY)
    while(dir)
        list(APPEND folders ${dir})
        get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING) # a folder before the folder it lies in
set(rmdirs "")
foreach(dir IN LISTS folders)
    string(REPLACE "/" "\\" win ${dir})
    string(APPEND rmdirs "  RMDir \"$INSTDIR\\${win}\"\n")
endforeach()
file(WRITE ${STAGE}.files.nsh "!macro QLM_DELETE_FILES\n${deletes}!macroend\n"
                              "!macro QLM_REMOVE_FOLDERS\n${rmdirs}!macroend\n")
