<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>UiText</name>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Français</source>
        <translation>Français</translation>
    </message>
    <message>
        <source>Português</source>
        <translation>Português</translation>
    </message>
    <message>
        <source>Italiano</source>
        <translation>Italiano</translation>
    </message>
    <message>
        <source>Deutsch</source>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>Español</source>
        <translation>Español</translation>
    </message>
    <message>
        <source>日本語</source>
        <translation>日本語</translation>
    </message>
    <message>
        <source>简体中文</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>Selección inteligente</translation>
    </message>
    <message>
        <source>Select by filename</source>
        <translation>Seleccionar por nombre de archivo</translation>
    </message>
    <message>
        <source>Select by folder priority</source>
        <translation>Seleccionar por prioridad de carpeta</translation>
    </message>
    <message>
        <source>Select newest</source>
        <translation>Seleccionar los más recientes</translation>
    </message>
    <message>
        <source>Select oldest</source>
        <translation>Seleccionar los más antiguos</translation>
    </message>
    <message>
        <source>Select largest</source>
        <translation>Seleccionar los más grandes</translation>
    </message>
    <message>
        <source>Select smallest</source>
        <translation>Seleccionar los más pequeños</translation>
    </message>
    <message>
        <source>Select higher-quality</source>
        <translation>Seleccionar la mayor calidad</translation>
    </message>
    <message>
        <source>Select lower-quality</source>
        <translation>Seleccionar la menor calidad</translation>
    </message>
    <message>
        <source>Select higher-resolution</source>
        <translation>Seleccionar la mayor resolución</translation>
    </message>
    <message>
        <source>Select lower-resolution</source>
        <translation>Seleccionar la menor resolución</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>Todos los archivos</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Imágenes</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>Documentos</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>Vídeos</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>Música</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Carpetas</translation>
    </message>
    <message>
        <source>Large Files</source>
        <translation>Archivos grandes</translation>
    </message>
    <message>
        <source>Image Classification</source>
        <translation>Clasificación de imágenes</translation>
    </message>
    <message>
        <source>Image Search</source>
        <translation>Búsqueda de imágenes</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Resumen</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Todo</translation>
    </message>
    <message>
        <source>Document</source>
        <translation>Documento</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Imagen</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Vídeo</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Carpeta</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Otros</translation>
    </message>
    <message>
        <source>Permission denied. Check access permissions for this file or cloud account.</source>
        <translation>Permiso denegado. Compruebe los permisos de acceso a este archivo o cuenta en la nube.</translation>
    </message>
    <message>
        <source>Too many requests. Please try again later.</source>
        <translation>Demasiadas solicitudes. Inténtelo de nuevo más tarde.</translation>
    </message>
    <message>
        <source>File is in use. Close the application that is using it and try again.</source>
        <translation>El archivo está en uso. Cierre la aplicación que lo está usando e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>File was not found. It may have been moved or deleted already.</source>
        <translation>No se encontró el archivo. Es posible que ya se haya movido o eliminado.</translation>
    </message>
    <message>
        <source>Scanning</source>
        <translation>Escaneando</translation>
    </message>
    <message>
        <source>Hashing</source>
        <translation>Calculando hash</translation>
    </message>
    <message>
        <source>Fetching URLs</source>
        <translation>Obteniendo URL</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>Cargando</translation>
    </message>
    <message>
        <source>Caching</source>
        <translation>Almacenando en caché</translation>
    </message>
    <message>
        <source>Analyzing</source>
        <translation>Analizando</translation>
    </message>
    <message>
        <source>Grouping</source>
        <translation>Agrupando</translation>
    </message>
    <message>
        <source>Saving Files</source>
        <translation>Guardando archivos</translation>
    </message>
    <message>
        <source>Saving Groups</source>
        <translation>Guardando grupos</translation>
    </message>
    <message>
        <source>Saving Items</source>
        <translation>Guardando elementos</translation>
    </message>
    <message>
        <source>Summarizing</source>
        <translation>Resumiendo</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completado</translation>
    </message>
    <message>
        <source>Total Space Cleaned: 0</source>
        <translation>Espacio total liberado: 0</translation>
    </message>
    <message>
        <source>Total Space Cleaned: %1</source>
        <translation>Espacio total liberado: %1</translation>
    </message>
    <message>
        <source>V%1</source>
        <translation>V%1</translation>
    </message>
    <message>
        <source>Deleted: %1  |  Failed: %2  |  Freed: %3</source>
        <translation>Eliminados: %1  |  Fallidos: %2  |  Liberado: %3</translation>
    </message>
    <message>
        <source>Delete failed.</source>
        <translation>Error al eliminar.</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Deteniendo...</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fallido</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Interrumpido</translation>
    </message>
    <message>
        <source>Sending feedback is not configured in this build.</source>
        <translation>El envío de comentarios no está configurado en esta compilación.</translation>
    </message>
</context>
</TS>
