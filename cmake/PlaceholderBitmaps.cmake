# korvan_placeholder_bitmaps(<output.cpp> <table> <function>): generates, with
# the tool in tools/placeholder-bitmaps, a source defining
# `installer::resources::<function>()` from a table of placeholder bitmaps.
function(korvan_placeholder_bitmaps output table function)
  add_custom_command(
    OUTPUT ${output}
    COMMAND placeholder_bitmaps ${table} ${output} ${function}
    DEPENDS placeholder_bitmaps ${table}
    COMMENT "Placeholder bitmaps from ${table}"
    VERBATIM
  )
endfunction()
