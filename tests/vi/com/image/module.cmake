# Fixtures made at build time by encoders other than ours: PNGs written by a
# Python script, JPEGs by cjpeg from a checked-in PPM, GIFs by gifbuild from
# text. Python also reads our encoder's output in the tests.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(CJPEG_EXECUTABLE cjpeg REQUIRED)
find_program(GIFBUILD_EXECUTABLE gifbuild REQUIRED)
set(_im_out ${CMAKE_BINARY_DIR}/test_data/vi/com/image)
set(_im_png palette_trns palette rgba16 gray1 rgba_half gray_alpha rgb_adam7)
set(_im_outputs "")
foreach(_n ${_im_png})
  list(APPEND _im_outputs ${_im_out}/${_n}.png)
endforeach()
add_custom_command(
  OUTPUT ${_im_outputs}
  COMMAND ${Python3_EXECUTABLE} ${d}/make_png_fixtures.py ${_im_out}
  DEPENDS ${d}/make_png_fixtures.py
  COMMENT "PNG fixtures"
  VERBATIM)
foreach(_fx "flat|-quality;100" "flat_gray|-grayscale;-quality;100")
  string(REPLACE "|" ";" _fx "${_fx}")
  list(POP_FRONT _fx _name)
  add_custom_command(
    OUTPUT ${_im_out}/${_name}.jpg
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_im_out}
    COMMAND ${CJPEG_EXECUTABLE} ${_fx} -outfile ${_im_out}/${_name}.jpg ${d}/data/flat.ppm
    DEPENDS ${d}/data/flat.ppm
    COMMENT "cjpeg ${_name}.jpg"
    VERBATIM)
  list(APPEND _im_outputs ${_im_out}/${_name}.jpg)
endforeach()
foreach(_name anim still)
  add_custom_command(
    OUTPUT ${_im_out}/${_name}.gif
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_im_out}
    COMMAND sh -c "${GIFBUILD_EXECUTABLE} \"$0\" > \"$1\"" ${d}/data/${_name}.gif.txt ${_im_out}/${_name}.gif
    DEPENDS ${d}/data/${_name}.gif.txt
    COMMENT "gifbuild ${_name}.gif"
    VERBATIM)
  list(APPEND _im_outputs ${_im_out}/${_name}.gif)
endforeach()
add_custom_target(${VI_TEST_NAME}_fixtures DEPENDS ${_im_outputs})
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_fixtures)
target_compile_definitions(${VI_TEST_NAME} PRIVATE
  IMAGE_FIXTURE_DIR="${_im_out}"
  IMAGE_PNG_READER="${d}/read_png.py"
  IMAGE_PYTHON="${Python3_EXECUTABLE}")
