# Includes the generated message headers.
add_dependencies(${VI_TOOL_NAME} protocol_generated)
