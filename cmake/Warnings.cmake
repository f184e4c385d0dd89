# Warnings apply to our own sources only: JUCE's module sources are compiled into the
# same library and are not ours to clean up.
function(vexo_enable_warnings sources)
    set_source_files_properties(${sources} PROPERTIES
        COMPILE_OPTIONS "-Wall;-Wextra;-Wnon-virtual-dtor;-Woverloaded-virtual;-Wunused")
endfunction()
