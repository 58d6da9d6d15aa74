# platform_async_lock: the coroutine lock (platform/async_lock.hpp), header only and the same
# on every system.
add_library(platform_async_lock INTERFACE)
target_include_directories(platform_async_lock INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_async_lock INTERFACE boost_asio_impl)
