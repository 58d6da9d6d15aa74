# MORVA_MSI_VERSION: the project's version with the three numbers an MSI version has
# (1.0 becomes 1.0.0).
set(MORVA_MSI_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
if(PROJECT_VERSION_PATCH)
    string(APPEND MORVA_MSI_VERSION .${PROJECT_VERSION_PATCH})
else()
    string(APPEND MORVA_MSI_VERSION .0)
endif()
