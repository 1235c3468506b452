<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>UiText</name>
    <message>
        <source>Add Folder</source>
        <translation>Añadir carpeta</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Añadir archivos</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Vaciar</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Restaurar</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Maximizar</translation>
    </message>
    <message>
        <source>Zazired Uvadevive Ruzere</source>
        <translation>Zazired Uvadevive Ruzere</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menú</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completado</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Detenido</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fallido</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Deteniendo...</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Interrumpido</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>%1 %2%</source>
        <translation>%1 %2 %</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>Soporte</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Aviso</translation>
    </message>
    <message>
        <source>Scanning is in progress. Please stop the scan before closing the application.</source>
        <translation>Hay un análisis en curso. Detenga el análisis antes de cerrar la aplicación.</translation>
    </message>
    <message>
        <source>Randomly read parts of the file</source>
        <translation>Leer partes aleatorias del archivo</translation>
    </message>
    <message>
        <source>Read the entire file contents</source>
        <translation>Leer todo el contenido del archivo</translation>
    </message>
    <message>
        <source>Files with the same name and size</source>
        <translation>Archivos con el mismo nombre y tamaño</translation>
    </message>
    <message>
        <source>Select duplicates for removal following preset rules below</source>
        <translation>Seleccionar duplicados para eliminar según las reglas siguientes</translation>
    </message>
    <message>
        <source>Do not auto select</source>
        <translation>No seleccionar automáticamente</translation>
    </message>
    <message>
        <source>Select duplicates for removal by filename</source>
        <translation>Seleccionar duplicados para eliminar por nombre de archivo</translation>
    </message>
    <message>
        <source>Select newest duplicates to removal</source>
        <translation>Seleccionar los duplicados más recientes para eliminar</translation>
    </message>
    <message>
        <source>Select oldest duplicates to removal</source>
        <translation>Seleccionar los duplicados más antiguos para eliminar</translation>
    </message>
    <message>
        <source>Select duplicates for removal from prioritized location</source>
        <translation>Seleccionar duplicados para eliminar desde ubicaciones prioritarias</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>Selección inteligente</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Prioridad</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Ruta</translation>
    </message>
    <message>
        <source>The higher the value, the higher the deletion priority. Double click to change the value and its priority.</source>
        <translation>Cuanto mayor es el valor, mayor es la prioridad de eliminación. Haga doble clic para cambiar el valor y su prioridad.</translation>
    </message>
    <message>
        <source>Select folder</source>
        <translation>Seleccionar carpeta</translation>
    </message>
    <message>
        <source>A prioritized folder cannot contain &quot;,&quot; or &quot;=&quot;: %1</source>
        <translation>Una carpeta prioritaria no puede contener &quot;,&quot; ni &quot;=&quot;: %1</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Examinar...</translation>
    </message>
    <message>
        <source>Removal method</source>
        <translation>Método de eliminación</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>Mover a la papelera</translation>
    </message>
    <message>
        <source>Remove permanently</source>
        <translation>Eliminar permanentemente</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>Mover a carpeta</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>Seleccionar carpeta de destino</translation>
    </message>
    <message>
        <source>Cache directory</source>
        <translation>Carpeta de caché</translation>
    </message>
    <message>
        <source>Scan and Ignore</source>
        <translation>Analizar e ignorar</translation>
    </message>
    <message>
        <source>Scan file formats</source>
        <translation>Analizar estos formatos</translation>
    </message>
    <message>
        <source>Ignore file formats</source>
        <translation>Ignorar estos formatos</translation>
    </message>
    <message>
        <source>e.g. jpg,png,bmp,gif</source>
        <translation>p. ej. jpg,png,bmp,gif</translation>
    </message>
    <message>
        <source>Select minimum and maximum file size</source>
        <translation>Tamaño mínimo y máximo de archivo</translation>
    </message>
    <message>
        <source>Minimum file size</source>
        <translation>Tamaño mínimo</translation>
    </message>
    <message>
        <source>Maximum file size</source>
        <translation>Tamaño máximo</translation>
    </message>
    <message>
        <source>Ignore folders and files in the list</source>
        <translation>Ignorar las carpetas y archivos de la lista</translation>
    </message>
    <message>
        <source>Ignore system hidden folders and files</source>
        <translation>Ignorar carpetas y archivos ocultos del sistema</translation>
    </message>
    <message>
        <source>Select destination folder for moved files</source>
        <translation>Seleccionar la carpeta de destino de los archivos movidos</translation>
    </message>
    <message>
        <source>Select cache directory</source>
        <translation>Seleccionar carpeta de caché</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Duplicate Files</source>
        <translation>Archivos duplicados</translation>
    </message>
    <message>
        <source>Similar Images</source>
        <translation>Imágenes similares</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Predeterminado</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1: %2</source>
        <translation>No se pudo guardar la configuración en %1: %2</translation>
    </message>
    <message>
        <source>Enable similar images function</source>
        <translation>Activar la función de imágenes similares</translation>
    </message>
    <message>
        <source>Similarity</source>
        <translation>Similitud</translation>
    </message>
    <message>
        <source>Top-K</source>
        <translation>Top-K</translation>
    </message>
    <message>
        <source>Inference Model</source>
        <translation>Modelo de inferencia</translation>
    </message>
    <message>
        <source>Grouping Mode</source>
        <translation>Modo de agrupación</translation>
    </message>
    <message>
        <source>Strict (pairwise)</source>
        <translation>Estricto (por pares)</translation>
    </message>
    <message>
        <source>Representative (similar to representative)</source>
        <translation>Representativo (similar al representante)</translation>
    </message>
    <message>
        <source>Decoding Mode</source>
        <translation>Modo de decodificación</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Calidad</translation>
    </message>
    <message>
        <source>Fast</source>
        <translation>Rápido</translation>
    </message>
    <message>
        <source>Select similar images for removal</source>
        <translation>Seleccionar imágenes similares para eliminar</translation>
    </message>
    <message>
        <source>Follow the duplicate removal rule</source>
        <translation>Seguir la regla de eliminación de duplicados</translation>
    </message>
    <message>
        <source>Select highest resolution similar images for removal</source>
        <translation>Seleccionar las imágenes similares de mayor resolución</translation>
    </message>
    <message>
        <source>Select lowest resolution similar images for removal</source>
        <translation>Seleccionar las imágenes similares de menor resolución</translation>
    </message>
    <message>
        <source>Select largest similar images for removal</source>
        <translation>Seleccionar las imágenes similares más grandes</translation>
    </message>
    <message>
        <source>Select smallest similar images for removal</source>
        <translation>Seleccionar las imágenes similares más pequeñas</translation>
    </message>
    <message>
        <source>Cloud thumbnail advanced</source>
        <translation>Miniaturas en la nube (avanzado)</translation>
    </message>
    <message>
        <source>Thumbnail download mode</source>
        <translation>Modo de descarga de miniaturas</translation>
    </message>
    <message>
        <source>Auto (recommended)</source>
        <translation>Automático (recomendado)</translation>
    </message>
    <message>
        <source>CDN / API Graph</source>
        <translation>CDN / API Graph</translation>
    </message>
    <message>
        <source>Local mapped file only</source>
        <translation>Solo archivo local sincronizado</translation>
    </message>
    <message>
        <source>Full image download only</source>
        <translation>Solo descarga de la imagen completa</translation>
    </message>
    <message>
        <source>API Graph only</source>
        <translation>Solo API Graph</translation>
    </message>
    <message>
        <source>Choose how cloud image thumbnails are prepared. Local mapped mode is mainly for OneDrive verification.</source>
        <translation>Elija cómo se preparan las miniaturas de las imágenes en la nube. El modo de archivo local sirve sobre todo para verificar OneDrive.</translation>
    </message>
    <message>
        <source>Allow full image download</source>
        <translation>Permitir la descarga de imágenes completas</translation>
    </message>
    <message>
        <source>Automatically downloads full images from the cloud when thumbnails are unavailable.</source>
        <translation>Descarga automáticamente las imágenes completas de la nube cuando no hay miniaturas disponibles.</translation>
    </message>
    <message>
        <source>Ignore engine thumbnail cache</source>
        <translation>Ignorar la caché de miniaturas</translation>
    </message>
    <message>
        <source>Testing option. Force the scan to bypass existing thumbnail cache so the selected download mode can be verified directly.</source>
        <translation>Opción de prueba. El análisis omite la caché de miniaturas existente para verificar directamente el modo de descarga elegido.</translation>
    </message>
    <message>
        <source>Enable inference feature cache</source>
        <translation>Activar la caché de características</translation>
    </message>
    <message>
        <source>Cache image feature embeddings (DINOv2) during similar image scans. Repeated scans of the same cloud directory will skip re-inference for unchanged files, significantly reducing scan time.</source>
        <translation>Guarda en caché las características de las imágenes (DINOv2) durante la búsqueda de imágenes similares. Los análisis repetidos de la misma carpeta en la nube omiten los archivos sin cambios y tardan mucho menos.</translation>
    </message>
    <message>
        <source>Number of cloud download threads</source>
        <translation>Número de descargas simultáneas de la nube</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Versión %1</translation>
    </message>
    <message>
        <source>More Info</source>
        <translation>Más info</translation>
    </message>
    <message>
        <source>Feedback</source>
        <translation>Comentarios</translation>
    </message>
    <message>
        <source>Name (optional)</source>
        <translation>Nombre (opcional)</translation>
    </message>
    <message>
        <source>Email (optional)</source>
        <translation>Correo electrónico (opcional)</translation>
    </message>
    <message>
        <source>Crash</source>
        <translation>Bloqueo</translation>
    </message>
    <message>
        <source>Freeze</source>
        <translation>Congelación</translation>
    </message>
    <message>
        <source>Feature issue</source>
        <translation>Problema de función</translation>
    </message>
    <message>
        <source>Suggestion</source>
        <translation>Sugerencia</translation>
    </message>
    <message>
        <source>Please enter at least 10 characters.</source>
        <translation>Introduzca al menos 10 caracteres.</translation>
    </message>
    <message>
        <source>Attach images...</source>
        <translation>Adjuntar imágenes...</translation>
    </message>
    <message>
        <source>Your description, contact info, diagnostic logs, and selected images will be sent to Sentry for troubleshooting.</source>
        <translation>Su descripción, sus datos de contacto, los registros de diagnóstico y las imágenes elegidas se enviarán a Sentry para solucionar el problema.</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Enviar</translation>
    </message>
    <message>
        <source>Images (*.png *.jpg *.jpeg *.webp *.bmp)</source>
        <translation>Imágenes (*.png *.jpg *.jpeg *.webp *.bmp)</translation>
    </message>
    <message>
        <source>You can attach up to 3 images.</source>
        <translation>Puede adjuntar hasta 3 imágenes.</translation>
    </message>
    <message>
        <source>Thanks.</source>
        <translation>Gracias.</translation>
    </message>
    <message>
        <source>We truly appreciate your feedback.</source>
        <translation>Agradecemos mucho sus comentarios.</translation>
    </message>
    <message>
        <source>Submit failed. Please check your network connection and try again.</source>
        <translation>Error al enviar. Compruebe su conexión de red e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Show Log Folder</source>
        <translation>Mostrar carpeta de registros</translation>
    </message>
    <message>
        <source>User Guide</source>
        <translation>Guía del usuario</translation>
    </message>
    <message>
        <source>Product FAQ</source>
        <translation>Preguntas frecuentes</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Buscar actualizaciones</translation>
    </message>
</context>
</TS>
