# Settings of the build. The defaults point at the development backend on loopback so a
# plain build works out of the box; a release build sets the real values on the command line.
set(VEXO_DEV_BACKEND_PORT "47821" CACHE STRING "Port of the development backend executable")
set(VEXO_API_BASE_URL "http://127.0.0.1:${VEXO_DEV_BACKEND_PORT}/api/" CACHE STRING
    "Backend API base URL (path ends in /api/)")
set(VEXO_API_KEY "7c1e4b2a-93d5-4f60-a8b7-2e6d0c9f5a13" CACHE STRING "The application's backend API key")
set(VEXO_PROBE_ANSWER "Connected" CACHE STRING "The word the backend answers the connection probe with")
set(VEXO_AVATAR_SERVICE_URL "http://127.0.0.1:${VEXO_DEV_BACKEND_PORT}/" CACHE STRING
    "Base address of the avatar image service (the path /avatar/ follows)")
set(VEXO_CUSTOMER_PORTAL_URL "http://127.0.0.1:${VEXO_DEV_BACKEND_PORT}/portal" CACHE STRING
    "Address of the customer portal (/recover, /register and /settings follow)")
set(VEXO_EXCLUDED_PRODUCT_CODES "QV-INSTALLER" CACHE STRING
    "Product codes left out of the catalogue, separated by semicolons")

string(REPLACE ";" "," VEXO_EXCLUDED_PRODUCT_CODES_TEXT "${VEXO_EXCLUDED_PRODUCT_CODES}")

set(VEXO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/VexoBuildConfig.h.in ${VEXO_GENERATED_DIR}/VexoBuildConfig.h @ONLY)
