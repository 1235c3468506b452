// The style sheet is registered by the object files that qt_add_resources attaches to app_style.
