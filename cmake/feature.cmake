# Parts of the build that need a tool a developer may lack (help2man, Python)
# are AUTO by default: built when the tool is there and left out, with a
# note, when it is not. ON makes the tool required, as CI and the packages
# do, so that nothing goes out without them; OFF leaves the part out.

# tokendump_feature declares the cache entry NAME: AUTO, ON or OFF.
function(tokendump_feature name description)
  set(${name} AUTO CACHE STRING "${description}: AUTO, ON or OFF")
  set_property(CACHE ${name} PROPERTY STRINGS AUTO ON OFF)
  if(NOT ${name} MATCHES "^(AUTO|ON|OFF)$")
    message(FATAL_ERROR "${name} is '${${name}}': use AUTO, ON or OFF")
  endif()
endfunction()

# tokendump_feature_enabled sets OUT to whether NAME's part is built, given
# whether its tool was FOUND; MISSING says what is lacking and how to get it.
function(tokendump_feature_enabled out name found missing)
  if(${name} STREQUAL "OFF")
    set(${out} FALSE PARENT_SCOPE)
  elseif(found)
    set(${out} TRUE PARENT_SCOPE)
  elseif(${name} STREQUAL "AUTO")
    message(STATUS "${missing}: left out (${name} is AUTO)")
    set(${out} FALSE PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${missing}, and ${name} is ON")
  endif()
endfunction()
