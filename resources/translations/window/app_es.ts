<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>UiText</name>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Select Scan Directory</source>
        <translation>Seleccionar carpeta de análisis</translation>
    </message>
    <message>
        <source>Cloud Scan</source>
        <translation>Analizar nube</translation>
    </message>
    <message>
        <source>Please select a cloud account first</source>
        <translation>Seleccione primero una cuenta en la nube</translation>
    </message>
    <message>
        <source>Cannot rescan this cloud session. Please select the cloud folder again.</source>
        <translation>No se puede volver a analizar esta sesión en la nube. Seleccione de nuevo la carpeta en la nube.</translation>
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
        <source>Completed</source>
        <translation>Completado</translation>
    </message>
    <message>
        <source>Scan Failed</source>
        <translation>Error en el análisis</translation>
    </message>
    <message>
        <source>Cannot open the scan result database.
The database file may have been moved, deleted, or corrupted.

Error details: %1</source>
        <translation>No se puede abrir la base de datos de resultados.
El archivo puede haberse movido, eliminado o dañado.

Detalles del error: %1</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Aviso</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Error desconocido</translation>
    </message>
</context>
</TS>
