// Test seam of the presenter.
#pragma once

// Releases the presenter's GL objects (the context must be current), puts the
// callbacks it replaced back in place and forgets everything, as before
// vn_ui_gpu_install.
void vn_ui_gpu_uninstall_for_test();
