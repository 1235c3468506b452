<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>UiText</name>
    <message>
        <source>Back</source>
        <translation>Volver</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>DETENER</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>Files Scanned</source>
        <translation>Archivos analizados</translation>
    </message>
    <message>
        <source>Duplicates Found</source>
        <translation>Duplicados encontrados</translation>
    </message>
    <message>
        <source>0 B</source>
        <translation>0 B</translation>
    </message>
    <message>
        <source>Found size</source>
        <translation>Tamaño encontrado</translation>
    </message>
    <message>
        <source>00:00</source>
        <translation>00:00</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Deteniendo...</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>KB</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>TB</source>
        <translation>TB</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>The scan is in progress. Do you want to stop it?</source>
        <translation>El análisis está en curso. ¿Desea detenerlo?</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Add folder or drive to scan</source>
        <translation>Añada una carpeta o unidad para analizar</translation>
    </message>
    <message>
        <source>+ Add Folder or Drive</source>
        <translation>+ Añadir carpeta o unidad</translation>
    </message>
    <message>
        <source>Folder Not Supported</source>
        <translation>Carpeta no admitida</translation>
    </message>
    <message>
        <source>This folder cannot be scanned because its path contains &quot;;&quot;:
%1</source>
        <translation>Esta carpeta no se puede analizar porque su ruta contiene &quot;;&quot;:
%1</translation>
    </message>
    <message>
        <source>System Directory Warning</source>
        <translation>Advertencia de carpeta del sistema</translation>
    </message>
    <message>
        <source>Adding a system-critical directory may scan a large number of system files, affecting scan performance and system stability.

It is recommended to select only user data directories.

Do you still want to add it?</source>
        <translation>Añadir una carpeta crítica del sistema puede analizar muchos archivos del sistema y afectar al rendimiento del análisis y a la estabilidad del sistema.

Se recomienda seleccionar solo carpetas de datos de usuario.

¿Desea añadirla de todos modos?</translation>
    </message>
    <message>
        <source>Add OneDrive Account</source>
        <translation>Añadir cuenta de OneDrive</translation>
    </message>
    <message>
        <source>Add Dropbox Account</source>
        <translation>Añadir cuenta de Dropbox</translation>
    </message>
    <message>
        <source>Remove this directory</source>
        <translation>Quitar esta carpeta</translation>
    </message>
    <message>
        <source>Local File Scan</source>
        <translation>Análisis de archivos locales</translation>
    </message>
    <message>
        <source>Accurately identify duplicate files on disks</source>
        <translation>Identifica con precisión los archivos duplicados en los discos</translation>
    </message>
    <message>
        <source>Scan Paths</source>
        <translation>Rutas de análisis</translation>
    </message>
    <message>
        <source>Scan Now</source>
        <translation>Analizar ahora</translation>
    </message>
    <message>
        <source>Cloud File Scan</source>
        <translation>Análisis de archivos en la nube</translation>
    </message>
    <message>
        <source>Supports Dropbox &amp; OneDrive cleanup online</source>
        <translation>Limpieza en línea de Dropbox y OneDrive</translation>
    </message>
    <message>
        <source>Select Cloud Account</source>
        <translation>Seleccionar cuenta en la nube</translation>
    </message>
    <message>
        <source>Cloud Scan</source>
        <translation>Analizar nube</translation>
    </message>
    <message>
        <source>Add account</source>
        <translation>Añadir cuenta</translation>
    </message>
    <message>
        <source>+ Add Accounts</source>
        <translation>+ Añadir cuentas</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>Justo ahora</translation>
    </message>
    <message>
        <source>%1 min ago</source>
        <translation>hace %1 min</translation>
    </message>
    <message>
        <source>%1 hr ago</source>
        <translation>hace %1 h</translation>
    </message>
    <message>
        <source>1 day ago</source>
        <translation>hace 1 día</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>hace %1 días</translation>
    </message>
    <message>
        <source>&lt;1s</source>
        <translation>&lt;1 s</translation>
    </message>
    <message>
        <source>%1s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1min %2s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1h %2min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>No Files Deleted</source>
        <translation>Ningún archivo eliminado</translation>
    </message>
    <message>
        <source>Deleted: 1 file, %1</source>
        <translation>Eliminado: 1 archivo, %1</translation>
    </message>
    <message>
        <source>Deleted: %1 files, %2</source>
        <translation>Eliminados: %1 archivos, %2</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completado</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Interrumpido</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Detenido</translation>
    </message>
    <message>
        <source>%1 results</source>
        <translation>%1 resultados</translation>
    </message>
    <message>
        <source>%1 duplicates</source>
        <translation>%1 duplicados</translation>
    </message>
    <message>
        <source>Select Scan Directory</source>
        <translation>Seleccionar carpeta de análisis</translation>
    </message>
    <message>
        <source>Rescan</source>
        <translation>Volver a analizar</translation>
    </message>
    <message>
        <source>RECENT ACTIVITY LOGS</source>
        <translation>ACTIVIDAD RECIENTE</translation>
    </message>
    <message>
        <source>No scan history yet. Start a scan to see results here.</source>
        <translation>Aún no hay historial de análisis. Inicie un análisis para ver los resultados aquí.</translation>
    </message>
    <message>
        <source>Select Cloud Folder</source>
        <translation>Seleccionar carpeta en la nube</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Cancel Auth (%1)</source>
        <translation>Cancelar autorización (%1)</translation>
    </message>
    <message>
        <source>Authorizing %1...</source>
        <translation>Autorizando %1...</translation>
    </message>
    <message>
        <source>Connection Failed</source>
        <translation>Error de conexión</translation>
    </message>
    <message>
        <source>Unable to connect %1:
%2</source>
        <translation>No se puede conectar %1:
%2</translation>
    </message>
    <message>
        <source>Unable to remove account</source>
        <translation>No se puede quitar la cuenta</translation>
    </message>
    <message>
        <source>Unable to remove account %1:
%2</source>
        <translation>No se puede quitar la cuenta %1:
%2</translation>
    </message>
    <message>
        <source>Cloud Authorization</source>
        <translation>Autorización en la nube</translation>
    </message>
    <message>
        <source>Authorization has expired. Re-authorize to enable online preview.</source>
        <translation>La autorización ha caducado. Vuelva a autorizar para activar la vista previa en línea.</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Omitir</translation>
    </message>
    <message>
        <source>Re-authorize</source>
        <translation>Volver a autorizar</translation>
    </message>
    <message>
        <source>Opening browser for authorization...</source>
        <translation>Abriendo el navegador para la autorización...</translation>
    </message>
    <message>
        <source>Authorization failed: %1
Please try again or click Skip.</source>
        <translation>Error de autorización: %1
Inténtelo de nuevo o haga clic en Omitir.</translation>
    </message>
    <message>
        <source>Cloud accounts cannot be read</source>
        <translation>No se pueden leer las cuentas en la nube</translation>
    </message>
    <message>
        <source>Scan history cannot be read:
%1</source>
        <translation>No se puede leer el historial de análisis:
%1</translation>
    </message>
</context>
</TS>
