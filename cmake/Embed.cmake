# embed_file(<target> <input> <symbol>): compiles <input> into <target> as
#   extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size;
# so that resources travel inside the executable and are read from no file at run time.
function(embed_file target input symbol)
    get_filename_component(input_abs ${input} ABSOLUTE)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input_abs} -DOUTPUT=${output} -DSYMBOL=${symbol}
                -P ${PROJECT_SOURCE_DIR}/cmake/EmbedWrite.cmake
        DEPENDS ${input_abs} ${PROJECT_SOURCE_DIR}/cmake/EmbedWrite.cmake
        COMMENT "Embedding ${input}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()
