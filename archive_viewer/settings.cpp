#include "archive_viewer/aky_state.h"
