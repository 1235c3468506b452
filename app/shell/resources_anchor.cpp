// The artwork and style sheet are registered by object files that qt_add_resources attaches here.
